// The help dialog's texts: the keyboard shortcuts by section, and the tips.
import { modKeyLabel } from '../../catalog/keys';

export interface HelpKeyRow {
  keys: string[];
  description: string;
}

export interface HelpKeySection {
  title: string;
  rows: HelpKeyRow[];
}

export interface HelpTip {
  title: string;
  text: string;
}

// Shortcuts with the modifier read "CtrlK" (or "⌘K"): the label directly followed by the key.
export function helpKeySectionsFor(mod: string): HelpKeySection[] {
  return [
    {
      title: 'Anywhere',
      rows: [
        { keys: [`${mod}K`, ':'], description: 'Command palette: jump to any resource, cluster, namespace or action' },
        { keys: ['?', 'F1'], description: 'Show this help' },
        { keys: [`${mod}0`], description: 'Clusters overview' },
        {
          keys: [`${mod}1…9`],
          description:
            'Open the cluster with that number badge: starred clusters in sidebar order (or the first nine if none is starred)',
        },
        { keys: [`${mod},`], description: 'Settings (kubeconfig files, port-forwards)' },
        { keys: ['Esc'], description: 'Close dialog / detail panel, then clear filter, then selection' },
      ],
    },
    {
      title: 'Resource table',
      rows: [
        { keys: ['/', `${mod}F`], description: 'Focus the filter' },
        { keys: ['↓', '↵'], description: 'From the filter: jump into the table' },
        { keys: ['↑ ↓', 'j k'], description: 'Move selection' },
        { keys: ['PgUp PgDn'], description: 'Move by 20 rows' },
        { keys: ['g', 'G'], description: 'First / last row' },
        { keys: ['↵', 'double-click'], description: 'Open details' },
        { keys: ['right-click'], description: 'All actions for the row' },
      ],
    },
    {
      title: 'Actions on the selected row',
      rows: [
        { keys: ['L'], description: 'Logs (pods)' },
        { keys: ['S'], description: 'Shell (pods)' },
        { keys: ['E', 'Y'], description: 'Edit YAML' },
        { keys: ['R'], description: 'Rollout restart (deployments, statefulsets, daemonsets)' },
        { keys: ['C'], description: 'Copy name' },
        { keys: ['⌫', 'Delete'], description: 'Delete (asks for confirmation)' },
      ],
    },
    {
      title: 'Editors and logs',
      rows: [
        { keys: [`${mod}S`], description: 'Save YAML / apply manifest' },
        { keys: ['scroll up'], description: 'Pause log follow; the ↓ button resumes it' },
      ],
    },
  ];
}

export const helpKeySections: readonly HelpKeySection[] = helpKeySectionsFor(modKeyLabel);

export function helpTipsFor(mod: string): HelpTip[] {
  return [
    {
      title: 'Multi-cluster view',
      text: `${mod}-click several clusters in the sidebar to see the same resource of all of them in one live table, with a Cluster column.`,
    },
    {
      title: 'Filter syntax',
      text: 'Words are matched on name, namespace and every column (all words must match). Type status:bad to see only failing or warning rows, or status:error, status:warn, status:ok.',
    },
    {
      title: 'Health colors',
      text: 'The dot before each name is green when healthy, yellow when degraded or in progress, red when failing, grey when neutral (e.g. completed jobs).',
    },
    {
      title: 'Port-forward',
      text: "Click a container port in a pod's details, or a port in a service's details. While it runs the port shows the local address, with buttons to open it, copy it and stop it. Settings lists every active forward.",
    },
    {
      title: 'Production safety',
      text: 'On contexts whose name contains prod, prd, production or live, delete and restart require typing the object name, and YAML saves ask for confirmation.',
    },
    {
      title: 'Kubeconfig',
      text: 'Quillmarsh reads $KUBECONFIG, ~/.kube/config and the other kubeconfig files in ~/.kube, like kubectl. Credential plugins (gcloud, aws, kubelogin) work as in your terminal.',
    },
    {
      title: 'Custom resources',
      text: 'CRDs installed in the first selected cluster appear under Custom resources in the sidebar and in the command palette.',
    },
  ];
}

export const helpTips: readonly HelpTip[] = helpTipsFor(modKeyLabel);
