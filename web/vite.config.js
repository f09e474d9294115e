import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));

// The same settings the native side is built with (CMake writes the file;
// without it, the defaults).
const settingsFile = process.env.TAMRI_SETTINGS_FILE || here('../client/settings.json');
const settings = JSON.parse(readFileSync(settingsFile, 'utf8'));

export default defineConfig({
  plugins: [react()],
  define: { __TAMRI_SETTINGS__: JSON.stringify(settings) },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.TAMRI_DIST_DIR || here('../dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    setupFiles: ['src/test-setup.js'],
    // The machine is shared with native builds; a slow run is not a failure.
    testTimeout: 20000,
  },
});
