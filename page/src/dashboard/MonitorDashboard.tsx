import type { Platform } from '../settings/pageSettings';
import type { UserInfo } from '../lms/types';

export interface MonitorDashboardProps {
  config: UserInfo;
  moodle: Platform;
}

// Placeholder until the monitoring dashboard lands.
export function MonitorDashboard(_props: MonitorDashboardProps) {
  return <main className="container my-4" />;
}
