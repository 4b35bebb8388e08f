// The YAML tab's texts: what was last loaded or saved, and what the user has made of it.

export interface YamlTabState {
  // Unknown until the first load succeeds.
  loaded?: string;
  edited: string;
  error?: string;
  saving: boolean;
}

export type YamlTabEvent =
  | { type: 'loaded'; text: string }
  | { type: 'loadFailed'; error: string }
  | { type: 'edited'; text: string }
  | { type: 'saving' }
  // `sent` is the text the save wrote, `stored` the object as the cluster now holds it.
  | { type: 'saved'; sent: string; stored: string }
  | { type: 'saveFailed'; error: string };

export const initialYamlTab: YamlTabState = { edited: '', saving: false };

export const isDirty = (state: YamlTabState) => state.loaded !== undefined && state.edited !== state.loaded;
export const canSave = (state: YamlTabState) => isDirty(state) && !state.saving;

export function yamlTabReducer(state: YamlTabState, event: YamlTabEvent): YamlTabState {
  switch (event.type) {
    case 'loaded':
      return { ...state, loaded: event.text, edited: event.text, error: undefined };
    case 'loadFailed':
      return { ...state, error: event.error };
    case 'edited':
      return { ...state, edited: event.text };
    case 'saving':
      return { ...state, saving: true };
    case 'saved':
      // What was typed while the save ran was not part of it: it stays, as unsaved changes over the stored text.
      return {
        ...state,
        loaded: event.stored,
        edited: state.edited === event.sent ? event.stored : state.edited,
        error: undefined,
        saving: false,
      };
    case 'saveFailed':
      return { ...state, error: event.error, saving: false };
  }
}
