import { act, fireEvent, screen } from '@testing-library/react';
import Webcam from 'react-webcam';
import { CameraCard } from './CameraCard';
import { events } from '../testing/callLog';
import { deferred } from '../testing/deferred';
import { installLms, PLATFORM, userInfo } from '../testing/fakeLms';
import { installMedia } from '../testing/fakeMedia';
import { renderWithLms } from '../testing/renderWithLms';

vi.mock('../host/hostBridge', async () => (await import('../testing/fakeHostBridge')).fakeHostBridge());

const CHECKING = 'Verificando acceso a la cámara...';
const DENIED = 'No se pudo acceder a la cámara.';
const START = 'start {"display":true,"idle":true,"sleep":true}';

beforeEach(() => {
  vi.useFakeTimers();
  events.length = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function mount(still: string | null = null) {
  vi.spyOn(Webcam.prototype, 'getScreenshot').mockReturnValue(still);
  const lms = installLms();
  const setState = vi.fn();
  const view = renderWithLms(<CameraCard config={userInfo()} moodle={PLATFORM} setState={setState} />);
  return { lms, setState, view };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const preview = () => document.querySelector('video');

describe('CameraCard', () => {
  it("reports in each period the access left by the previous period's probe", async () => {
    installMedia((_kind, n) => n !== 0); // the probe at mount is refused, later requests granted
    const { setState } = mount();
    await advance(0);
    expect(screen.getByText(DENIED)).toBeInTheDocument();
    await advance(5000); // capture tick (denied), then the probe that grants
    expect(setState.mock.calls).toEqual([[false, 'camera']]);
    expect(preview()).toHaveClass('img-fluid w-100 rounded shadow-sm');
    await advance(5000);
    expect(setState.mock.calls).toEqual([
      [false, 'camera'],
      [true, 'camera'],
    ]);
  });

  it('asks the preview for a low frame rate and no size, so stills keep the full resolution', async () => {
    const media = installMedia();
    mount();
    await advance(5000);
    const asked = media.getUserMedia.mock.calls.map(([constraints]) => constraints.video);
    expect(asked).toContainEqual({ frameRate: { ideal: 10, max: 10 } });
    for (const video of asked) {
      if (typeof video === 'object') expect(Object.keys(video)).toEqual(['frameRate']);
    }
  });

  it('reports false and posts nothing while the permission question is unanswered', async () => {
    installMedia(() => new Promise(() => undefined));
    const { setState, lms } = mount('data:image/jpeg;base64,AAAA');
    await advance(10000);
    expect(screen.getByText(CHECKING)).toBeInTheDocument();
    expect(setState.mock.calls).toEqual([
      [false, 'camera'],
      [false, 'camera'],
    ]);
    expect(lms.calls).toEqual([]);
  });

  it('uploads the still with "+" escaped, stopping the tick\'s hold while the post is under way', async () => {
    installMedia();
    const { lms } = mount('data:image/jpeg;base64,/9j/4+A+Q==');
    await advance(0);
    events.length = 0;
    await advance(5000);
    expect(events.slice(0, 4)).toEqual([START, START, 'post qorvel_webcam', 'stop']);
    expect(events.filter((e) => e === 'stop')).toHaveLength(3); // tick, upload, probe
    expect(lms.of('qorvel_webcam')).toEqual([
      {
        wstoken: PLATFORM.token,
        wsfunction: 'qorvel_webcam',
        moodlewsrestformat: 'json',
        userid: '42',
        quizid: '7',
        image: 'data:image/jpeg;base64,/9j/4%2BA%2BQ==',
      },
    ]);
  });

  it('reports true but posts nothing, and leaves its upload hold, when the preview has no frame yet', async () => {
    installMedia();
    const { lms, setState } = mount(null);
    await advance(0);
    events.length = 0;
    await advance(5000);
    expect(setState.mock.calls).toEqual([[true, 'camera']]);
    expect(lms.calls).toEqual([]);
    expect(events.filter((e) => e === START)).toHaveLength(3);
    expect(events.filter((e) => e === 'stop')).toHaveLength(2);
  });

  it("closes every probe stream at once, leaving only the preview's open", async () => {
    const media = installMedia();
    const { view } = mount();
    await advance(30000);
    expect(media.streams.length).toBeGreaterThan(5);
    expect(media.open()).toHaveLength(1);
    view.unmount();
    expect(media.open()).toHaveLength(0);
    const requests = media.getUserMedia.mock.calls.length;
    await vi.advanceTimersByTimeAsync(20000);
    expect(media.getUserMedia).toHaveBeenCalledTimes(requests);
  });

  it('retries on the button, showing the checking text until the answer', async () => {
    const answer = deferred<boolean>();
    installMedia((_kind, n) => (n === 0 ? false : n === 1 ? answer.promise : true));
    const { setState } = mount();
    await advance(0);
    fireEvent.click(screen.getByRole('button', { name: 'Intentar nuevamente' }));
    expect(screen.getByText(CHECKING)).toBeInTheDocument();
    answer.resolve(true);
    await advance(0);
    expect(preview()).not.toBeNull();
    expect(setState).not.toHaveBeenCalled();
  });
});
