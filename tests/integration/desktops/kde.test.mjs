// The student's runs on a real KDE Plasma desktop (kwin_wayland 5.27, virtual): see student-on-desktop.mjs.
import { studentOnDesktop } from './student-on-desktop.mjs';

studentOnDesktop('kde');
