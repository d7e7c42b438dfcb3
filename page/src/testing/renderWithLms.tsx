import { render } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import { WebServiceClient } from '../lms/webServiceClient';
import { WebServiceProvider } from '../lms/webServiceContext';
import type { Platform } from '../settings/pageSettings';
import { PLATFORM } from './fakeLms';

/** Renders `ui` under a login's client for `platform`, as the page draws the dashboard. */
export function renderWithLms(ui: ReactElement, platform: Platform = PLATFORM) {
  const client = new WebServiceClient(platform);
  const wrapper = ({ children }: { children: ReactNode }) => <WebServiceProvider client={client}>{children}</WebServiceProvider>;
  return render(ui, { wrapper });
}
