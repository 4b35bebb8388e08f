// The simulator's custom resource group: a namespaced Widget with printer columns and a
// cluster-scoped Gadget without. Their definitions feed both the widget table and the seeded
// CustomResourceDefinition objects.

import type { K8sObject } from './format.js';

export const WIDGET_CRD_SPEC: K8sObject = {
  group: 'example.com',
  names: {
    plural: 'widgets',
    singular: 'widget',
    shortNames: ['wg'],
    kind: 'Widget',
    listKind: 'WidgetList',
    categories: ['all'],
  },
  scope: 'Namespaced',
  versions: [
    {
      name: 'v1',
      served: true,
      storage: true,
      schema: {
        openAPIV3Schema: {
          type: 'object',
          properties: {
            spec: { type: 'object', properties: { color: { type: 'string' }, size: { type: 'integer' } } },
            status: {
              type: 'object',
              properties: {
                conditions: {
                  type: 'array',
                  items: {
                    type: 'object',
                    required: ['type', 'status'],
                    properties: {
                      lastTransitionTime: { type: 'string', format: 'date-time' },
                      message: { type: 'string' },
                      reason: { type: 'string' },
                      status: { type: 'string' },
                      type: { type: 'string' },
                    },
                  },
                },
              },
            },
          },
        },
      },
      subresources: { status: {} },
      additionalPrinterColumns: [
        { name: 'Size', type: 'integer', jsonPath: '.spec.size' },
        { name: 'Color', type: 'string', jsonPath: '.spec.color' },
        { name: 'Ready', type: 'string', jsonPath: '.status.conditions[?(@.type=="Ready")].status' },
        { name: 'Reason', type: 'string', priority: 1, jsonPath: '.status.conditions[?(@.type=="Ready")].reason' },
        { name: 'Age', type: 'date', jsonPath: '.metadata.creationTimestamp' },
      ],
    },
  ],
  conversion: { strategy: 'None' },
};

export const GADGET_CRD_SPEC: K8sObject = {
  group: 'example.com',
  names: { plural: 'gadgets', singular: 'gadget', kind: 'Gadget', listKind: 'GadgetList' },
  scope: 'Cluster',
  versions: [
    {
      name: 'v1alpha1',
      served: true,
      storage: true,
      schema: { openAPIV3Schema: { type: 'object', 'x-kubernetes-preserve-unknown-fields': true } },
    },
  ],
  conversion: { strategy: 'None' },
};

/** Definitions of the custom resources the simulator serves, keyed by `plural.group`. */
export const CUSTOM_RESOURCE_SPECS: Record<string, K8sObject> = {
  'widgets.example.com': WIDGET_CRD_SPEC,
  'gadgets.example.com': GADGET_CRD_SPEC,
};
