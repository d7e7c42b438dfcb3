import type { UserInfo } from '../lms/types';
import type { Platform } from '../settings/pageSettings';

export type StatusKey = 'ip' | 'camera' | 'screencast' | 'microphone';

/** Members stand in the order their keys were first reported. */
export type StatusMap = Partial<Record<StatusKey, boolean>>;

/** Where a card stands with its device's permission. */
export type Access = 'checking' | 'granted' | 'denied';

export type SetStatus = (flag: boolean, key: StatusKey) => void;

export interface CardProps {
  config: UserInfo;
  moodle: Platform;
  setState: SetStatus;
}

export const CARD_BODY_CLASS = 'container p-4 text-center text-white bg-dark rounded';
