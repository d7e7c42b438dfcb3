import { useState } from 'react';
import { MonitorDashboard } from './dashboard/MonitorDashboard';
import { LoginView } from './login/LoginView';
import { rememberSession, resumedSession, type Session } from './login/resumableSession';

/**
 * The login, then the dashboard of the student it let in. The UserInfo and the platform it
 * came from are stored in one update, so the dashboard never gets one without the other. A
 * page loaded again after a login of this run (its process had ended) goes straight to the
 * dashboard.
 */
export function App() {
  const [session, setSession] = useState<Session | null>(resumedSession);

  if (session) {
    return (
      <main>
        <MonitorDashboard config={session.user} moodle={session.platform} />
      </main>
    );
  }
  return (
    <LoginView
      onLogin={(next) => {
        rememberSession(next);
        setSession(next);
      }}
    />
  );
}
