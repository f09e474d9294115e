import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy*/waitFor wait longer on a loaded machine; they still fail when the
// awaited state never comes.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => cleanup());
