import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { formatCpu, formatMemory } from './format';
import { PodUsageCell } from './PodUsageCell';

afterEach(cleanup);

const MiB = 1_048_576;

// What a reader of the cell sees: the title, the value, the bar's fill (or the "no limit" text) and the percentage.
function shown(cell: HTMLElement) {
  const bar = cell.querySelector('.usage-bar > span') as HTMLElement | null;
  const pct = cell.querySelector('.usage-pct') as HTMLElement;
  return {
    title: cell.title,
    value: cell.querySelector('.usage-val')?.textContent,
    bar: bar?.style.width ?? null,
    none: cell.querySelector('.usage-none')?.textContent ?? null,
    pct: pct.textContent,
    hot: pct.classList.contains('hot'),
  };
}

describe('PodUsageCell', () => {
  it.each([
    {
      description: 'a limit and a request: against the limit',
      props: { value: 0.25, limit: 1, request: 0.1 },
      want: {
        title: '250m used · request 100m · limit 1.00',
        value: '250m',
        bar: '25%',
        none: null,
        pct: '25%',
        hot: false,
      },
    },
    {
      description: 'at 95% of its limit: the warning sign, in the warning colour',
      props: { value: 0.95, limit: 1, request: 0.5 },
      want: {
        title: '950m used · request 500m · limit 1.00',
        value: '950m',
        bar: '95%',
        none: null,
        pct: '⚠ 95%',
        hot: true,
      },
    },
    {
      description: 'exactly 90% of its limit is hot',
      props: { value: 0.9, limit: 1, request: null },
      want: { title: '900m used · limit 1.00', value: '900m', bar: '90%', none: null, pct: '⚠ 90%', hot: true },
    },
    {
      description: 'a request but no limit: against the request, never hot',
      props: { value: 0.95, limit: null, request: 1 },
      want: {
        title: '950m used · request 1.00 · no limit',
        value: '950m',
        bar: '95%',
        none: null,
        pct: '95%',
        hot: false,
      },
    },
    {
      description: 'over its request: the bar is full, the percentage says how far over',
      props: { value: 3, limit: null, request: 1 },
      want: {
        title: '3.00 used · request 1.00 · no limit',
        value: '3.00',
        bar: '100%',
        none: null,
        pct: '300%',
        hot: false,
      },
    },
    {
      description: 'neither: no bar and an empty percentage',
      props: { value: 0.5, limit: null, request: null },
      want: { title: '500m used · no limit', value: '500m', bar: null, none: 'no limit', pct: '', hot: false },
    },
    {
      description: 'a limit and a request of 0 count as none',
      props: { value: 0.5, limit: 0, request: 0 },
      want: { title: '500m used · no limit', value: '500m', bar: null, none: 'no limit', pct: '', hot: false },
    },
    {
      description: 'a limit of 0 with a request: against the request',
      props: { value: 0.2, limit: 0, request: 0.4 },
      want: {
        title: '200m used · request 400m · no limit',
        value: '200m',
        bar: '50%',
        none: null,
        pct: '50%',
        hot: false,
      },
    },
    {
      description: 'an absent limit and request count as none',
      props: { value: 0, limit: undefined, request: undefined },
      want: { title: '0m used · no limit', value: '0m', bar: null, none: 'no limit', pct: '', hot: false },
    },
  ])('$description', ({ props, want }) => {
    const { container } = render(<PodUsageCell {...props} fmt={formatCpu} />);
    expect(shown(container.querySelector('.usage-cell') as HTMLElement)).toEqual(want);
  });

  it('formats memory with the format it is given', () => {
    const { container } = render(
      <PodUsageCell value={384 * MiB} limit={512 * MiB} request={256 * MiB} fmt={formatMemory} />,
    );
    expect(shown(container.querySelector('.usage-cell') as HTMLElement)).toEqual({
      title: '384 Mi used · request 256 Mi · limit 512 Mi',
      value: '384 Mi',
      bar: '75%',
      none: null,
      pct: '75%',
      hot: false,
    });
  });
});
