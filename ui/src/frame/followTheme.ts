// Keeps the page's theme in step with the stored setting from the first render on.
import type { UiStore } from '../store/createUiStore';
import { applyTheme } from './theme';

export function followTheme(store: UiStore): () => void {
  applyTheme(store.getState().theme);
  return store.subscribe((state, previous) => {
    if (state.theme !== previous.theme) applyTheme(state.theme);
  });
}
