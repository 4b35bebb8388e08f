// The one place the code editor library is driven: the editor is made once per mount on `host` and destroyed on
// unmount; text coming from outside replaces the document, and a theme switch swaps only the theme, so that the
// document and its undo history stay.
import { yaml } from '@codemirror/lang-yaml';
import { Compartment, EditorState, Prec } from '@codemirror/state';
import { oneDark } from '@codemirror/theme-one-dark';
import { EditorView, keymap } from '@codemirror/view';
import { basicSetup } from 'codemirror';
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { isDark, onThemeChange } from '../../frame/theme';

export interface EditorCallbacks {
  // The whole text after every change of the document.
  onChange: (text: string) => void;
  onSave: () => void;
}

const themeFor = () => (isDark() ? oneDark : []);

export function useCodeMirror(
  host: RefObject<HTMLElement | null>,
  value: string,
  callbacks: EditorCallbacks,
  autoFocus = false,
): void {
  // The editor outlives renders; it reaches the latest callbacks and text through these.
  const latest = useRef(callbacks);
  const latestValue = useRef(value);
  const view = useRef<EditorView | null>(null);
  useLayoutEffect(() => {
    latest.current = callbacks;
    latestValue.current = value;
  });

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const theme = new Compartment();
    const editor = new EditorView({
      parent,
      state: EditorState.create({
        doc: latestValue.current,
        extensions: [
          basicSetup,
          yaml(),
          theme.of(themeFor()),
          EditorView.lineWrapping,
          Prec.highest(keymap.of([{ key: 'Mod-s', preventDefault: true, run: () => (latest.current.onSave(), true) }])),
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = editor;
    if (autoFocus) editor.focus();
    const stopFollowingTheme = onThemeChange(() => editor.dispatch({ effects: theme.reconfigure(themeFor()) }));
    return () => {
      stopFollowingTheme();
      view.current = null;
      editor.destroy();
    };
  }, [host, autoFocus]);

  useEffect(() => {
    const editor = view.current;
    if (!editor) return;
    const doc = editor.state.doc.toString();
    // Typing comes back here as the same text: only a real outside change replaces the document.
    if (doc !== value) editor.dispatch({ changes: { from: 0, to: doc.length, insert: value } });
  }, [value]);
}
