// An open menu closes on any click in the window and when the window loses the focus. Only a click pressed while
// the menu is open counts: the release of the right button that opened it may arrive as a click too. Each menu
// opened (another object, even over an open one) starts over, so the release that opened it never closes it.
import { useEffect } from 'react';

export function useMenuDismissal(menu: object | null, close: () => void): void {
  useEffect(() => {
    if (!menu) return;
    let pressed = false;
    const press = () => {
      pressed = true;
    };
    const click = () => {
      if (pressed) close();
    };
    window.addEventListener('mousedown', press, true);
    window.addEventListener('click', click);
    window.addEventListener('blur', close);
    return () => {
      window.removeEventListener('mousedown', press, true);
      window.removeEventListener('click', click);
      window.removeEventListener('blur', close);
    };
  }, [menu, close]);
}
