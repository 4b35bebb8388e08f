import { describe, expect, it } from 'vitest';
import { joinModules } from './slots';

const A = () => null;
const B = () => null;

describe('joinModules', () => {
  it('gathers the places and start-up tasks of every view module', () => {
    const start = () => {};
    const registry = joinModules({
      '../views/overview/slots.tsx': { slots: { overview: A } },
      '../views/palette/slots.tsx': { slots: { palette: B }, startup: { usageSampler: start } },
    });
    expect(registry).toEqual({ components: { overview: A, palette: B }, startup: { usageSampler: start } });
  });

  it('refuses two modules that fill one place', () => {
    expect(() =>
      joinModules({ '../views/a/slots.ts': { slots: { help: A } }, '../views/b/slots.ts': { slots: { help: B } } }),
    ).toThrow('../views/b/slots.ts and ../views/a/slots.ts both fill "help"');
  });
});
