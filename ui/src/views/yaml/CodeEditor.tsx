import { useRef } from 'react';
import { useCodeMirror, type EditorCallbacks } from './useCodeMirror';

export interface CodeEditorProps extends EditorCallbacks {
  value: string;
}

// A YAML editor filling its block; Mod+S calls `onSave`.
export function CodeEditor({ value, onChange, onSave }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  useCodeMirror(host, value, { onChange, onSave });
  return <div className="code" ref={host} />;
}
