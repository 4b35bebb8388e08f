// Manifests applied to a cluster from the page.
import { api } from '../bridge/api';
import { ui } from '../store';

// Applies the manifest server-side in `context` (its objects without a namespace go to `namespace`, when one is
// given) and names what it applied in a toast. A refusal goes to the caller, which shows it beside the text.
export async function applyManifest(context: string, yaml: string, namespace: string): Promise<void> {
  const names = await api.applyManifest(context, yaml, namespace ? namespace : undefined);
  ui().toast(`Applied ${names.join(', ')}`, 'success');
}
