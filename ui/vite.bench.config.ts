// The benchmark's page-only table (bench/tablePage.tsx): one script, built apart from the product's page into
// QM_BENCH_PAGE_OUT and never shipped. It runs inside the product's page, whose styles it uses.
import { defineConfig, mergeConfig } from 'vite';
import product from './vite.config';

export default mergeConfig(
  product,
  defineConfig({
    // Library builds keep process.env.NODE_ENV as written; the table is measured as the product runs it.
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      outDir: process.env.QM_BENCH_PAGE_OUT ?? '../build-bench/table-page',
      emptyOutDir: true,
      lib: { entry: 'bench/tablePage.tsx', formats: ['iife'], name: 'qmTablePage', fileName: () => 'table-page.js' },
    },
  }),
);
