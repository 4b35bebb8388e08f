// The editor chunk: the code editor library, its YAML grammar and theme, loaded the first time an editor shows.
export { CodeEditor } from './CodeEditor';
export { YamlEditor } from './YamlEditor';
