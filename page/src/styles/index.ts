// One stylesheet: the base rules first, then Bootstrap 5.3.3's complete CSS.
// Font Awesome adds its own rules to the document when it draws the first icon.
import './base.css';
import 'bootstrap/dist/css/bootstrap.min.css';
