import type { UserInfo } from '../lms/types';
import { WebServiceClient } from '../lms/webServiceClient';
import { pageSettings, type Platform } from '../settings/pageSettings';

/** A successful login: the UserInfo, the platform it came from, and the client that let it in. */
export interface Session {
  user: UserInfo;
  platform: Platform;
  client: WebServiceClient;
}

// The web view's session storage lives outside the page's process, in memory only, for the life
// of the program: it outlasts a crash of the page's process (after which the host reloads the
// page) but nothing is kept between runs. The platform is kept by its url alone: its token stays
// in the deployment settings.
const KEY = 'qorvel.session';

export function rememberSession(session: Session): void {
  try {
    sessionStorage.setItem(KEY, JSON.stringify({ url: session.platform.url, user: session.user }));
  } catch {
    // Without session storage a reloaded page shows the login again.
  }
}

/** The session of this run's login, when the page has been loaded again since. */
export function resumedSession(): Session | null {
  try {
    const saved = JSON.parse(sessionStorage.getItem(KEY) ?? 'null') as { url?: unknown; user?: UserInfo } | null;
    const platform = pageSettings.plataforms.find((p) => p.url === saved?.url);
    return platform && saved?.user ? { user: saved.user, platform, client: new WebServiceClient(platform) } : null;
  } catch {
    return null;
  }
}
