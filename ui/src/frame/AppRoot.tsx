import { useEffect, type ComponentType } from 'react';
import { isMac } from '../catalog/keys';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { ToastList } from '../components/ToastList';
import { useUi } from '../store';
import { Sidebar } from './Sidebar';
import { overlaysAfterConfirm, overlaysBeforeConfirm, registry, type Place, type Registry } from './slots';
import { startFrame } from './startFrame';

function Slot({ place, components }: { place: Place; components: Registry['components'] }) {
  const Component: ComponentType | undefined = components[place];
  return Component ? <Component /> : null;
}

// The main area: empty until the first context report, then the overview or the open clusters' resources.
function MainArea({ components }: { components: Registry['components'] }) {
  const hasReport = useUi((state) => state.report !== null);
  const showOverview = useUi((state) => state.view === 'overview' || state.contexts.length === 0);
  return (
    <main className="main">
      {hasReport && <Slot place={showOverview ? 'overview' : 'resources'} components={components} />}
    </main>
  );
}

function DetailArea({ components }: { components: Registry['components'] }) {
  const open = useUi((state) => state.detail !== null && state.view === 'resources');
  return open ? <Slot place="detail" components={components} /> : null;
}

export function AppRoot({ views = registry }: { views?: Registry }) {
  useEffect(() => startFrame(views.startup), [views]);
  const { components } = views;
  return (
    <div className={`app${isMac ? ' mac' : ''}`}>
      <Sidebar />
      <MainArea components={components} />
      <DetailArea components={components} />
      {overlaysBeforeConfirm.map((place) => (
        <Slot key={place} place={place} components={components} />
      ))}
      <ConfirmDialog />
      {overlaysAfterConfirm.map((place) => (
        <Slot key={place} place={place} components={components} />
      ))}
      <ToastList />
    </div>
  );
}
