import { useRef } from 'react';
import { useCodeMirror, type EditorCallbacks } from './useCodeMirror';

export interface CodeEditorProps extends EditorCallbacks {
  value: string;
  // Takes the focus once made (in a dialog, whose keys then reach it at once).
  autoFocus?: boolean;
}

// A YAML editor filling its block; Mod+S calls `onSave`.
export function CodeEditor({ value, onChange, onSave, autoFocus = false }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  useCodeMirror(host, value, { onChange, onSave }, autoFocus);
  return <div className="code" ref={host} />;
}
