import { describe, expect, it } from 'vitest';
import { entriesAfter, ReleaseNotes, releaseDate, whatsNewAtStart, type ReleaseEntry } from './releaseNotes';
import { isNewerVersion } from './version';
import packageText from '../../../package.json?raw';

// The build's version (a test of the build holds package.json to the program's version).
const buildVersion = JSON.parse(packageText).version as string;

const versions = (entries: ReleaseEntry[]) => entries.map((entry) => entry.version);
const entry = (version: string): ReleaseEntry => ({ version, date: '2026-01-01', title: version, items: ['x'] });

describe('ReleaseNotes', () => {
  it('runs newest first and begins with the version being built', () => {
    for (let i = 1; i < ReleaseNotes.length; i++) {
      expect(isNewerVersion(ReleaseNotes[i - 1].version, ReleaseNotes[i].version), ReleaseNotes[i].version).toBe(true);
    }
    expect(ReleaseNotes[0].version).toBe(buildVersion);
    for (const { date, items } of ReleaseNotes) {
      expect(date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      expect(items.length).toBeGreaterThan(0);
    }
  });
});

describe('entriesAfter', () => {
  it.each([
    { description: 'an update from 0.2.1 to 0.2.3', after: '0.2.1', running: '0.2.3', shown: ['0.2.3', '0.2.2'] },
    {
      description: 'every entry up to the running version',
      after: '',
      running: '0.2.1',
      shown: ['0.2.1', '0.2.0', '0.1.2', '0.1.1', '0.1.0'],
    },
    {
      description: 'no upper limit while the version is unknown',
      after: '0.1.2',
      running: null,
      shown: ['0.2.3', '0.2.2', '0.2.1', '0.2.0'],
    },
    { description: 'nothing after the newest', after: '0.2.3', running: '0.2.3', shown: [] },
  ])('$description', ({ after, running, shown }) => {
    expect(versions(entriesAfter(ReleaseNotes, after, running))).toEqual(shown);
  });
});

describe('whatsNewAtStart', () => {
  const notes = ['0.2.3', '0.2.2', '0.2.1'].map(entry);
  it.each([
    {
      description: 'a first run opens nothing and records the version',
      running: '0.2.3',
      seen: '',
      decision: { open: null, seen: '0.2.3' },
    },
    {
      description: 'an update opens the notes after the old version',
      running: '0.2.3',
      seen: '0.2.1',
      decision: { open: '0.2.1', seen: '0.2.3' },
    },
    {
      description: 'the same version again does nothing',
      running: '0.2.3',
      seen: '0.2.3',
      decision: { open: null, seen: null },
    },
    {
      description: 'a downgrade opens nothing and records the older version',
      running: '0.2.2',
      seen: '0.2.3',
      decision: { open: null, seen: '0.2.2' },
    },
    {
      description: 'an update past the last notes opens nothing',
      running: '0.2.5',
      seen: '0.2.4',
      decision: { open: null, seen: '0.2.5' },
    },
  ])('$description', ({ running, seen, decision }) => {
    expect(whatsNewAtStart(notes, running, seen)).toEqual(decision);
  });
});

describe('releaseDate', () => {
  it("is the written calendar day in the locale's format", () => {
    expect(releaseDate('2026-11-01', 'en-US')).toBe('11/1/2026');
    expect(releaseDate('2026-10-31', 'de-DE')).toBe('31.10.2026');
  });
});
