import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import './modal.css';

interface ModalProps {
  // Classes of the dialog box besides "dialog".
  className: string;
  label: string;
  onClose: () => void;
  // The box itself takes the focus when it opens (for dialogs whose keys matter more than their buttons), unless
  // something inside it took the focus first. It can hold the focus in any case, so that a click on its plain text
  // keeps the focus inside and Escape still reaches it.
  focusSelf?: boolean;
  children: ReactNode;
}

// A modal dialog over the dimmed overlay: a press on the overlay outside the box closes it, and so does Escape
// anywhere inside it (the key goes no further, so nothing behind the dialog acts on it as well).
export function Modal({ className, label, onClose, focusSelf = false, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focusSelf && !box.current?.contains(document.activeElement)) box.current?.focus();
  }, [focusSelf]);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };
  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={box}
        className={`dialog ${className}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
