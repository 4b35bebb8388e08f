import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EnvTag } from './EnvTag';

afterEach(cleanup);

describe('EnvTag', () => {
  it.each([
    { env: 'prod', full: false, className: 'env-tag env-prod', text: 'PROD', title: 'Production', lock: true },
    {
      env: 'prod',
      full: true,
      className: 'env-tag env-prod full',
      text: 'PRODUCTION',
      title: 'Production',
      lock: true,
    },
    { env: 'stage', full: false, className: 'env-tag env-stage', text: 'STAGE', title: 'Staging', lock: false },
    {
      env: 'dev',
      full: true,
      className: 'env-tag env-dev full',
      text: 'DEVELOPMENT',
      title: 'Development',
      lock: false,
    },
    { env: 'local', full: false, className: 'env-tag env-local', text: 'LOCAL', title: 'Local', lock: false },
  ] as const)('$env (full: $full)', ({ env, full, className, text, title, lock }) => {
    const { container } = render(<EnvTag env={env} full={full} />);
    const tag = container.firstElementChild as HTMLElement;
    expect([tag.className, tag.textContent, tag.title, tag.querySelector('svg') !== null]).toEqual([
      className,
      text,
      title,
      lock,
    ]);
  });

  it('no environment draws nothing', () => {
    const { container } = render(<EnvTag env={null} />);
    expect(container.innerHTML).toBe('');
  });
});
