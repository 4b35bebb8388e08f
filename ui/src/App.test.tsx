import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render } from '@testing-library/react';
import { App } from './App';
import { FakeBridge } from './bridge/fakeBridge';

afterEach(() => {
  cleanup();
  delete window.__QM_IPC__;
});

describe('App', () => {
  it('lists the contexts and kubeconfig errors the core reports', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = (call) =>
      call.cmd === 'list_contexts'
        ? call.resolve({
            contexts: [
              { name: 'alpha', cluster: 'a', user: 'u', namespace: null, server: null, source: '/k', isCurrent: true },
              { name: 'beta', cluster: 'b', user: 'u', namespace: null, server: null, source: '/k', isCurrent: false },
            ],
            files: ['/k'],
            errors: ['/bad: invalid YAML'],
          })
        : call.reject('unexpected');
    const { findByText, getByLabelText } = render(<App />);
    expect(await findByText('alpha (current)')).toBeTruthy();
    expect(getByLabelText('contexts').children).toHaveLength(2);
    expect(getByLabelText('kubeconfig errors').textContent).toBe('/bad: invalid YAML');
  });

  it('shows the failure text when the contexts cannot be read', async () => {
    const bridge = new FakeBridge().install();
    bridge.answer = (call) => call.reject('Command list_contexts not found');
    const { findByRole } = render(<App />);
    expect((await findByRole('alert')).textContent).toBe('Command list_contexts not found');
  });
});
