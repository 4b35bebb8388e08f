// Puts the page's store back to a first start, for tests that render components against it.
import { uiStore } from '.';
import { persistedDefaults } from './persisted';
import { transientFor, type UiFields } from './state';

export function resetUiStore(fields: Partial<UiFields> = {}): void {
  uiStore.setState({ ...persistedDefaults, ...transientFor(persistedDefaults), ...fields });
}
