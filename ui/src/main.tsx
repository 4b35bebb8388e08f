import 'virtual:theme.css';
import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
import { installDragRegions } from './frame/dragRegions';
import { followTheme } from './frame/followTheme';
import { uiStore } from './store';

followTheme(uiStore);
installDragRegions();
// Under WebDriver (the end-to-end tests) the store is reachable from the test's scripts; never otherwise.
if (navigator.webdriver) Object.defineProperty(window, '__qmStore', { value: uiStore });

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
