import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The host packs dist/index.html, dist/assets/* and the two SVG images into
// the program. The logo keeps its fixed name (public/assets/img-9Ymwheu6.png);
// the script and the stylesheet get content-hashed names.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    globals: true,
    environment: 'jsdom',
    setupFiles: ['./src/testing/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
