import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { FontAwesomeIcon } from '@fortawesome/react-fontawesome';
import { faDesktop, faMicrophone, faVideo, faWifi, type IconDefinition } from '@fortawesome/free-solid-svg-icons';
import { CameraCard } from '../cards/CameraCard';
import { IpCheckCard } from '../cards/IpCheckCard';
import { MicrophoneCard } from '../cards/MicrophoneCard';
import { ScreenCard } from '../cards/ScreenCard';
import type { CardProps, StatusKey, StatusMap } from '../cards/types';
import { holdAwake, releaseAwake } from '../host/keepAwake';
import { isSwitchOn, type QuizConfig, type UserInfo } from '../lms/types';
import { useWebService } from '../lms/webServiceContext';
import { pageSettings, type Platform } from '../settings/pageSettings';

export interface MonitorDashboardProps {
  config: UserInfo;
  moodle: Platform;
}

interface MonitorColumn {
  key: StatusKey;
  headerClass: string;
  icon: IconDefinition;
  title: string;
  Card: ComponentType<CardProps>;
}

// Column order on screen.
const COLUMNS: readonly MonitorColumn[] = [
  { key: 'ip', headerClass: 'card-header bg-primary text-white', icon: faWifi, title: 'Verificación de IP', Card: IpCheckCard },
  { key: 'camera', headerClass: 'card-header bg-success text-white', icon: faVideo, title: 'Captura de Cámara', Card: CameraCard },
  { key: 'screencast', headerClass: 'card-header bg-info text-dark', icon: faDesktop, title: 'Captura de Pantalla', Card: ScreenCard },
  { key: 'microphone', headerClass: 'card-header bg-warning text-dark', icon: faMicrophone, title: 'Captura de Micrófono', Card: MicrophoneCard },
];

export function MonitorDashboard({ config: user, moodle: platform }: MonitorDashboardProps) {
  // The map lives in a ref so that the timer sends the current one; the state
  // only makes every report redraw.
  const statusRef = useRef<StatusMap>({});
  const [, setStatus] = useState<StatusMap>(statusRef.current);
  const client = useWebService();

  const sendHeartbeat = useCallback(() => {
    client.updateConnection(user, JSON.stringify(statusRef.current)).catch(() => undefined);
  }, [client, user]);

  // A new object on every call: a repeated value still redraws and so still
  // sends a heartbeat. Spreading keeps first-report member order.
  const setState = useCallback((flag: boolean, key: StatusKey) => {
    const next: StatusMap = { ...statusRef.current, [key]: flag };
    statusRef.current = next;
    setStatus(next);
  }, []);

  // Every committed draw sends one heartbeat; the first carries "{}".
  useEffect(() => {
    sendHeartbeat();
  });

  useEffect(() => {
    const timer = setInterval(() => {
      holdAwake();
      sendHeartbeat();
      releaseAwake();
    }, pageSettings.frequent_request_media);
    return () => clearInterval(timer);
  }, [sendHeartbeat]);

  const quiz: QuizConfig = user.config;
  return (
    <main className="container my-4">
      <div className="text-center mb-4">
        <img src="/assets/img-9Ymwheu6.png" alt="Logo" className="w-75 img-fluid" />
      </div>
      <hr />
      <div className="row justify-content-center align-items-center">
        {COLUMNS.filter((column) => isSwitchOn(quiz[column.key])).map(({ key, headerClass, icon, title, Card }) => (
          <div key={key} className="col-lg-3 col-md-6 mb-4">
            <div className="card shadow-sm rounded">
              <div className={headerClass}>
                <FontAwesomeIcon icon={icon} className="me-2" />
                {title}
              </div>
              <div className="card-body bg-dark p-1">
                <Card config={user} moodle={platform} setState={setState} />
              </div>
            </div>
          </div>
        ))}
      </div>
    </main>
  );
}
