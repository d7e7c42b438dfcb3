import { createContext, useContext, type ReactNode } from 'react';
import type { WebServiceClient } from './webServiceClient';

// The client of the login, for the dashboard and every card under it: one per
// login, whatever is drawn.
const WebServiceContext = createContext<WebServiceClient | null>(null);

export function WebServiceProvider({ client, children }: { client: WebServiceClient; children: ReactNode }) {
  return <WebServiceContext.Provider value={client}>{children}</WebServiceContext.Provider>;
}

/** The login's client; only components drawn inside a WebServiceProvider may ask. */
export function useWebService(): WebServiceClient {
  const client = useContext(WebServiceContext);
  if (!client) throw new Error('useWebService outside a WebServiceProvider');
  return client;
}
