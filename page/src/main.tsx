import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index';
import { App } from './App';
import { keepCapturingWhileHidden } from './media/captureStreams';

// Before any card or the camera preview asks for a stream.
if (typeof MediaDevices !== 'undefined') keepCapturingWhileHidden(MediaDevices.prototype);

// pageSettings (and the login's platform choices) are built when their
// modules load, before this first render.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
