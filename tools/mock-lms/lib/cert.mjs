import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

/**
 * A self-signed certificate for loopback use (SAN localhost, 127.0.0.1, ::1),
 * made with openssl into `dir` unless one is already there.
 */
export function ensureCertificate(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const certFile = path.join(dir, 'mock-lms.crt');
  const keyFile = path.join(dir, 'mock-lms.key');
  if (!fs.existsSync(certFile) || !fs.existsSync(keyFile)) {
    execFileSync(
      'openssl',
      [
        'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
        '-keyout', keyFile, '-out', certFile, '-days', '825', '-subj', '/CN=localhost/O=Mock LMS',
        '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1',
        '-addext', 'basicConstraints=critical,CA:TRUE',
        '-addext', 'keyUsage=critical,digitalSignature,keyCertSign',
        '-addext', 'extendedKeyUsage=serverAuth',
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
  }
  return { certFile, keyFile };
}

/** base64 SHA-256 of the certificate's public key, as Chromium's SPKI allow-list wants it. */
export function spkiHash(certPem) {
  const der = new crypto.X509Certificate(certPem).publicKey.export({ type: 'spki', format: 'der' });
  return crypto.createHash('sha256').update(der).digest('base64');
}
