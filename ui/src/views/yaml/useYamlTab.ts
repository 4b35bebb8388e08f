// The YAML tab's document: the object read as YAML, the user's edits, and saving them (asking first on a production
// cluster). A failed load or save keeps whatever the user typed.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from 'react';
import { api } from '../../bridge/api';
import { errorText } from '../../bridge/ipc';
import type { ObjRef } from '../../bridge/types';
import { isProduction, ui } from '../../store';
import { canSave, initialYamlTab, yamlTabReducer, type YamlTabState } from './yamlTabState';

export interface YamlTab {
  state: YamlTabState;
  // Reads the object again, dropping the edits.
  load: () => Promise<void>;
  save: () => void;
  edit: (text: string) => void;
}

export function useYamlTab(objRef: ObjRef): YamlTab {
  const [state, dispatch] = useReducer(yamlTabReducer, initialYamlTab);
  // Saving reads the state at the moment it runs (after a confirmation, say), not as it was rendered.
  const current = useRef(state);
  useLayoutEffect(() => {
    current.current = state;
  });

  const load = useCallback(async () => {
    try {
      dispatch({ type: 'loaded', text: await api.getYaml(objRef) });
    } catch (error) {
      dispatch({ type: 'loadFailed', error: errorText(error) });
    }
  }, [objRef]);
  useEffect(() => void load(), [load]);

  const write = useCallback(async () => {
    if (!canSave(current.current)) return;
    const sent = current.current.edited;
    dispatch({ type: 'saving' });
    // A second Mod+S before the next render must find the save running already.
    current.current = { ...current.current, saving: true };
    try {
      const stored = await api.replaceYaml(objRef, sent);
      dispatch({ type: 'saved', sent, stored });
      ui().toast(`Saved ${objRef.name}`, 'success');
    } catch (error) {
      dispatch({ type: 'saveFailed', error: errorText(error) });
    }
  }, [objRef]);

  const save = useCallback(() => {
    if (!canSave(current.current)) return;
    if (!isProduction(objRef.context)) return void write();
    ui().ask({
      title: `Apply changes to ${objRef.name}?`,
      body: `Context ${objRef.context} looks like production.`,
      confirmLabel: 'Apply',
      danger: false,
      onConfirm: write,
    });
  }, [objRef, write]);

  const edit = useCallback((text: string) => dispatch({ type: 'edited', text }), []);
  return { state, load, save, edit };
}
