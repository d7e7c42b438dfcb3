import { describe, expect, it } from 'vitest';
import { TEST_PLATFORMS } from '../testing/platforms';
import { buildPageSettings, FREQUENT_REQUEST_MEDIA, pageSettings, type Platform } from './pageSettings';

describe('page settings', () => {
  it('hold the one period and the platform list from the host, fixed at load', () => {
    expect(pageSettings.frequent_request_media).toBe(FREQUENT_REQUEST_MEDIA);
    expect(FREQUENT_REQUEST_MEDIA).toBe(5000);
    expect(pageSettings.plataforms).toEqual(TEST_PLATFORMS);
    const hostList = window.qorvelHost.settings!.plataforms as Platform[];
    hostList.push({ name: 'Later', url: 'https://later/', token: 't' });
    expect(pageSettings.plataforms.map((p) => p.name)).toEqual(['Moodle Presencial', 'Moodle Virtual']);
    hostList.pop();
  });

  it('build an empty list when the host gives no settings', () => {
    const settings = window.qorvelHost.settings;
    delete window.qorvelHost.settings;
    expect(buildPageSettings().plataforms).toEqual([]);
    window.qorvelHost.settings = settings;
  });
});
