// The Shell tab: a terminal emulator joined to an interactive shell in one container of the pod. The emulator lives
// in this chunk, loaded the first time the tab shows.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal as XTerm } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useRef, useState } from 'react';
import { api } from '../../bridge/api';
import { isDark, onThemeChange } from '../../frame/theme';
import type { TabBodyProps } from '../detail/tabBodies';
import { usePodContainers } from '../logs/containers';
import { ShellConnection, type Emulator } from './shellConnection';
import { terminalTheme } from './terminalTheme';
import './shell.css';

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

export function Terminal({ objRef, initialContainer }: TabBodyProps) {
  const containers = usePodContainers(objRef);
  const [chosen, setChosen] = useState(initialContainer);
  const container = chosen ?? containers?.regular[0];
  const [reconnects, setReconnects] = useState(0);
  const host = useRef<HTMLDivElement>(null);
  const { context, namespace, name } = objRef;

  useEffect(() => {
    const element = host.current;
    if (!container || !element) return;
    const { emulator, terminal } = xtermEmulator(element);
    const connection = new ShellConnection({ context, namespace: namespace ?? '', pod: name, container }, emulator,
      api, () => setReconnects((n) => n + 1));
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
  }, [context, namespace, name, container, reconnects]);

  const names = containers?.regular ?? [];
  return (
    <div className="terminal-tab">
      {names.length > 1 && (
        <div className="subbar">
          <select aria-label="Container" value={container} onChange={(event) => setChosen(event.target.value)}>
            {names.map((option) => (
              <option key={option} value={option}>
                {option}
              </option>
            ))}
          </select>
        </div>
      )}
      <div ref={host} className="xterm-host" />
    </div>
  );
}
