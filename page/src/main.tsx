import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// Placeholder until the login view lands.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="container">Proctoring Valdora</main>
  </StrictMode>,
);
