// The page's import layers: the one table that the import test (scripts/importGraph.ts) and the
// editor's lint rule (eslint.config.js) both judge by.
//
// Layers, lowest first; each may import what its row lists:
//   style/          cn and the style nonce; imports nothing of ours
//   components/ui/  primitives; style only, never shared
//   shared/         bridge, i18n, hooks, shared views; style only, never components/ui
//   store/          the one store; a feature's slice.ts is all it takes from a feature
//   features/<x>/   its own files, shared, components/ui, the store, and other features' index.ts
//                   (or lazy.ts: the views that come as a chunk on first use)
//   app/, main.tsx  the page; features through their index.ts or lazy.ts only
// components/ui and shared both build on style and never on each other, so a primitive never
// reaches the bridge and a shared view never needs a primitive.

/** Layer → the layers it may import. */
export const LAYERS = {
  style: ['style'],
  'components/ui': ['style', 'components/ui'],
  shared: ['style', 'shared'],
  store: ['style', 'shared', 'store', 'features'],
  features: ['style', 'shared', 'components/ui', 'store', 'features'],
  app: ['style', 'shared', 'components/ui', 'store', 'features', 'app'],
};

/** The files of another feature that a layer may import: the store takes slices, the rest faces. */
export function featureFaces(layer) {
  return layer === 'store' ? ['slice.ts'] : ['index.ts', 'lazy.ts'];
}

/**
 * The table as zones of import-x/no-restricted-paths. `features`: the feature folders;
 * `topLevel`: the files beside main.tsx, which belong to the app layer. A feature gets a zone of
 * its own, as it may import all of its own folder.
 */
export function layerZones({ features, topLevel }) {
  const app = ['./app', ...topLevel.map((file) => `./${file}`)];
  const allowed = (layer, feature) =>
    LAYERS[layer].flatMap((may) => {
      if (may === 'app') return app;
      if (may !== 'features') return [`./${may}`];
      const faces = featureFaces(layer).flatMap((face) => features.map((f) => `./features/${f}/${face}`));
      return feature ? [`./features/${feature}`, ...faces] : faces;
    });
  const zone = (target, layer, feature) => ({
    target: target.map((folder) => `./src/${folder.slice(2)}`),
    from: './src',
    except: allowed(layer, feature),
    message: 'See the layers in scripts/layers.mjs.',
  });
  return Object.keys(LAYERS).flatMap((layer) => {
    if (layer === 'features') return features.map((feature) => zone([`./features/${feature}`], layer, feature));
    return [zone(layer === 'app' ? app : [`./${layer}`], layer)];
  });
}
