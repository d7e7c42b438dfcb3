// The student's runs on a real GNOME desktop (gnome-shell 43, headless): see student-on-desktop.mjs.
import { studentOnDesktop } from './student-on-desktop.mjs';

studentOnDesktop('gnome');
