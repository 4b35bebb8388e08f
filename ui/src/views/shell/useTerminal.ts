// The one place the terminal emulator is driven: an emulator and its shell connection are made on `host` for one
// container and thrown away together, on unmount, on another container, or when the user reconnects after the
// session ended. The emulator fits the host whenever it changes size, and a theme switch changes only its colours,
// so that the session and its screen stay.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal as XTerm } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useState, type RefObject } from 'react';
import { api } from '../../bridge/api';
import type { ObjRef } from '../../bridge/types';
import { isDark, onThemeChange } from '../../frame/theme';
import { ShellConnection, type Emulator } from './shellConnection';
import { terminalTheme } from './terminalTheme';

function xtermEmulator(host: HTMLElement): { emulator: Emulator; terminal: XTerm } {
  const terminal = new XTerm({
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace',
    fontSize: 12.5,
    cursorBlink: true,
    scrollback: 10_000,
    theme: terminalTheme(isDark()),
    // What runs in the container must not move, resize or query the program's window.
    windowOptions: {},
  });
  const fit = new FitAddon();
  terminal.loadAddon(fit);
  terminal.open(host);
  fit.fit();
  terminal.focus();
  const emulator: Emulator = {
    get cols() {
      return terminal.cols;
    },
    get rows() {
      return terminal.rows;
    },
    write: (data) => terminal.write(data),
    onData: (listener) => terminal.onData(listener),
    fit: () => fit.fit(),
    dispose: () => terminal.dispose(),
  };
  return { emulator, terminal };
}

// Nothing is made until the container is known.
export function useTerminal(host: RefObject<HTMLElement | null>, objRef: ObjRef, container: string | undefined): void {
  const [reconnects, setReconnects] = useState(0);
  const { context, namespace, name } = objRef;

  useEffect(() => {
    const element = host.current;
    if (!container || !element) return;
    const { emulator, terminal } = xtermEmulator(element);
    const connection = new ShellConnection(
      { context, namespace: namespace ?? '', pod: name, container },
      emulator,
      api,
      () => setReconnects((n) => n + 1),
    );
    connection.start();
    const observer = new ResizeObserver(() => connection.resize());
    observer.observe(element);
    const stopTheme = onThemeChange(() => {
      terminal.options.theme = terminalTheme(isDark());
    });
    return () => {
      stopTheme();
      observer.disconnect();
      connection.stop();
    };
  }, [host, context, namespace, name, container, reconnects]);
}
