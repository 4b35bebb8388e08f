export function App() {
  return <main className="app">Quillmarsh</main>;
}
