// The page's one store instance and the ways components read it.
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { api } from '../bridge/api';
import { environmentOf, type Environment } from '../catalog/environments';
import { createUiStore } from './createUiStore';
import type { UiState } from './state';

function localStorageOrNone(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export const uiStore = createUiStore({ api, storage: localStorageOrNone() });

// One field (or a value derived from the state by reference) for rendering.
export const useUi = <T>(selector: (state: UiState) => T): T => useStore(uiStore, selector);

// Several fields at once, re-rendering only when one of them changes.
export const useUiShallow = <T extends object>(selector: (state: UiState) => T): T =>
  useStore(uiStore, useShallow(selector));

// The operations never change; components call them outside rendering.
export const ui = () => uiStore.getState();

export const contextEnvironment = (context: string): Environment | null =>
  environmentOf(uiStore.getState().envs, context);

export const isProduction = (context: string) => contextEnvironment(context) === 'prod';
