import { describe, expect, it } from 'vitest';
import { canSave, initialYamlTab, isDirty, yamlTabReducer, type YamlTabEvent, type YamlTabState } from './yamlTabState';

const run = (...events: YamlTabEvent[]): YamlTabState => events.reduce(yamlTabReducer, initialYamlTab);
const loaded = (text: string): YamlTabEvent => ({ type: 'loaded', text });
const edited = (text: string): YamlTabEvent => ({ type: 'edited', text });

describe('YAML tab texts', () => {
  it.each([
    { description: 'nothing loaded yet', events: [], dirty: false, save: false },
    {
      description: 'typing before the first load succeeded',
      events: [{ type: 'loadFailed', error: 'x' }, edited('a: 1')],
      dirty: false,
      save: false,
    },
    { description: 'just loaded', events: [loaded('a: 1\n')], dirty: false, save: false },
    { description: 'an edit', events: [loaded('a: 1\n'), edited('a: 2\n')], dirty: true, save: true },
    {
      description: 'a character typed and deleted again',
      events: [loaded('a: 1\n'), edited('a: 1\nb'), edited('a: 1\n')],
      dirty: false,
      save: false,
    },
    {
      description: 'while saving',
      events: [loaded('a: 1\n'), edited('a: 2\n'), { type: 'saving' }],
      dirty: true,
      save: false,
    },
    {
      description: 'a failed save',
      events: [
        loaded('a: 1\n'),
        edited('a: 2\n'),
        { type: 'saving' },
        { type: 'saveFailed', error: 'metadata.name cannot be changed' },
      ],
      dirty: true,
      save: true,
    },
    {
      description: 'a good save',
      events: [
        loaded('a: 1\n'),
        edited('a: 2\n'),
        { type: 'saving' },
        { type: 'saved', sent: 'a: 2\n', stored: 'a: 2\nrv: 7\n' },
      ],
      dirty: false,
      save: false,
    },
  ] as { description: string; events: YamlTabEvent[]; dirty: boolean; save: boolean }[])(
    '$description',
    ({ events, dirty, save }) => {
      const state = run(...events);
      expect(isDirty(state)).toBe(dirty);
      expect(canSave(state)).toBe(save);
    },
  );

  it('a failed save or reload keeps the edit and shows the error; a good reload discards the edit', () => {
    const editing = run(loaded('a: 1\n'), edited('a: 2\n'));
    expect(yamlTabReducer(editing, { type: 'saveFailed', error: 'metadata.name cannot be changed' })).toMatchObject({
      edited: 'a: 2\n',
      loaded: 'a: 1\n',
      error: 'metadata.name cannot be changed',
      saving: false,
    });
    expect(
      yamlTabReducer(editing, { type: 'loadFailed', error: 'Cannot reach the API server: refused' }),
    ).toMatchObject({ edited: 'a: 2\n', loaded: 'a: 1\n', error: 'Cannot reach the API server: refused' });
    const failed = yamlTabReducer(editing, { type: 'loadFailed', error: 'gone' });
    expect(yamlTabReducer(failed, loaded('a: 3\n'))).toEqual({
      loaded: 'a: 3\n',
      edited: 'a: 3\n',
      saving: false,
      error: undefined,
    });
  });

  it('a save shows the object as stored, and keeps what was typed while it ran', () => {
    const saving = run(loaded('rv: 1\n'), edited('rv: 1\nx: 1\n'), { type: 'saving' });
    expect(yamlTabReducer(saving, { type: 'saved', sent: 'rv: 1\nx: 1\n', stored: 'rv: 2\nx: 1\n' })).toMatchObject({
      loaded: 'rv: 2\nx: 1\n',
      edited: 'rv: 2\nx: 1\n',
      saving: false,
    });
    const typedMeanwhile = yamlTabReducer(saving, edited('rv: 1\nx: 12\n'));
    const after = yamlTabReducer(typedMeanwhile, { type: 'saved', sent: 'rv: 1\nx: 1\n', stored: 'rv: 2\nx: 1\n' });
    expect(after).toMatchObject({ loaded: 'rv: 2\nx: 1\n', edited: 'rv: 1\nx: 12\n' });
    expect(isDirty(after)).toBe(true);
  });
});
