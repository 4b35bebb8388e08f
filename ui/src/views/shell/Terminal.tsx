// The Shell tab: a terminal emulator joined to an interactive shell in one container of the pod. The emulator lives
// in this chunk, loaded the first time the tab shows.
import { useRef, useState } from 'react';
import type { TabBodyProps } from '../../frame/slots';
import { usePodContainers } from '../../hooks/usePodContainers';
import { useTerminal } from './useTerminal';
import './shell.css';

export function Terminal({ objRef, initialContainer }: TabBodyProps) {
  const containers = usePodContainers(objRef);
  const [chosen, setChosen] = useState(initialContainer);
  const container = chosen ?? containers?.regular[0];
  const host = useRef<HTMLDivElement>(null);
  useTerminal(host, objRef, container);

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
