// Types of layers.mjs for the import test.
export type Layer = 'style' | 'components/ui' | 'shared' | 'store' | 'features' | 'app';
export const LAYERS: Record<Layer, Layer[]>;
export function featureFaces(layer: Layer): string[];
export interface LayerZone {
  target: string[];
  from: string;
  except: string[];
  message: string;
}
export function layerZones(tree: { features: string[]; topLevel: string[] }): LayerZone[];
