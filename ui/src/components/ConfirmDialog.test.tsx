import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ui } from '../store';
import type { ConfirmRequest } from '../store/state';
import { resetUiStore } from '../store/testing';
import { ConfirmDialog } from './ConfirmDialog';

beforeEach(() => resetUiStore());
afterEach(cleanup);

function ask(request: Partial<ConfirmRequest> = {}) {
  const onConfirm = request.onConfirm ?? vi.fn();
  act(() =>
    ui().ask({
      title: 'Delete pod',
      body: 'web-1 will be deleted.',
      confirmLabel: 'Delete',
      danger: true,
      ...request,
      onConfirm,
    }),
  );
  return onConfirm;
}
const confirmButton = () => screen.getByText('Delete') as HTMLButtonElement;

describe('ConfirmDialog', () => {
  it('shows nothing without a request', () => {
    render(<ConfirmDialog />);
    expect(document.querySelector('.overlay')).toBeNull();
  });

  it('confirming calls onConfirm with the input value and closes', async () => {
    render(<ConfirmDialog />);
    const onConfirm = ask({ input: '3', danger: false });
    const field = screen.getByDisplayValue('3');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '5' } });
    expect(confirmButton().className).toBe('btn primary');
    await act(async () => void fireEvent.click(confirmButton()));
    expect(onConfirm).toHaveBeenCalledWith('5');
    expect(ui().confirm).toBeNull();
  });

  it('a typed confirmation needs the exact name; letter case counts', async () => {
    render(<ConfirmDialog />);
    const onConfirm = ask({ typeToConfirm: 'web-1' });
    expect(screen.getByText('web-1').className).toBe('mono');
    const field = document.querySelector('input') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'WEB-1' } });
    expect(confirmButton().disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: 'web-1' } });
    expect(confirmButton().disabled).toBe(false);
    await act(async () => void fireEvent.keyDown(field, { key: 'Enter' }));
    expect(onConfirm).toHaveBeenCalledWith('');
  });

  it('is busy while onConfirm runs and closes even when it fails', async () => {
    render(<ConfirmDialog />);
    let fail: (error: unknown) => void = () => {};
    ask({ onConfirm: () => new Promise((_, reject) => (fail = reject)) });
    await act(async () => void fireEvent.click(confirmButton()));
    expect(confirmButton().disabled).toBe(true);
    await act(async () => fail('forbidden'));
    expect(ui().confirm).toBeNull();
  });

  it.each([
    { description: 'Cancel', cancel: () => fireEvent.click(screen.getByText('Cancel')) },
    { description: 'Escape', cancel: () => fireEvent.keyDown(confirmButton(), { key: 'Escape' }) },
    {
      description: 'a press on the dimmed area',
      cancel: () => fireEvent.mouseDown(document.querySelector('.overlay')!),
    },
  ])('$description cancels without calling onConfirm', ({ cancel }) => {
    render(<ConfirmDialog />);
    const onConfirm = ask();
    expect(document.activeElement).toBe(confirmButton());
    cancel();
    expect(onConfirm).not.toHaveBeenCalled();
    expect(ui().confirm).toBeNull();
  });

  it.each([
    { key: 'Escape', request: {} },
    { key: 'Enter', request: { input: '2' } },
  ])('$key answered by the dialog goes no further; other keys do', ({ key, request }) => {
    const behind = vi.fn((event: KeyboardEvent) => event.key);
    window.addEventListener('keydown', behind);
    render(<ConfirmDialog />);
    ask({ ...request, onConfirm: () => new Promise(() => {}) });
    fireEvent.keyDown(document.activeElement!, { key });
    fireEvent.keyDown(document.activeElement!, { key: 'x' });
    window.removeEventListener('keydown', behind);
    expect(behind.mock.results.map((result) => result.value)).toEqual(['x']);
  });

  it('a press inside the dialog does not cancel', () => {
    render(<ConfirmDialog />);
    ask();
    fireEvent.mouseDown(screen.getByText('web-1 will be deleted.'));
    expect(ui().confirm).not.toBeNull();
  });

  it('a new request starts with empty typed text', () => {
    render(<ConfirmDialog />);
    ask({ typeToConfirm: 'a' });
    fireEvent.change(document.querySelector('input')!, { target: { value: 'a' } });
    ask({ typeToConfirm: 'a', title: 'Again' });
    expect((document.querySelector('input') as HTMLInputElement).value).toBe('');
  });
});
