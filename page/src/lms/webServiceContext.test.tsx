import { render, screen } from '@testing-library/react';
import { WebServiceClient } from './webServiceClient';
import { useWebService, WebServiceProvider } from './webServiceContext';

function Probe({ seen }: { seen: WebServiceClient[] }) {
  seen.push(useWebService());
  return <span>drawn</span>;
}

describe('useWebService', () => {
  it('gives every component under the provider the same client, however often they draw', () => {
    const client = new WebServiceClient({ name: 'Moodle Virtual', url: 'https://lms.test/moodle/', token: 't' });
    const seen: WebServiceClient[] = [];
    const view = render(
      <WebServiceProvider client={client}>
        <Probe seen={seen} />
        <Probe seen={seen} />
      </WebServiceProvider>,
    );
    view.rerender(
      <WebServiceProvider client={client}>
        <Probe seen={seen} />
        <Probe seen={seen} />
      </WebServiceProvider>,
    );
    expect(seen).toHaveLength(4);
    expect(seen.every((c) => c === client)).toBe(true);
  });

  it('refuses to draw a component outside any provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined); // React reports the throw too
    expect(() => render(<Probe seen={[]} />)).toThrow('useWebService outside a WebServiceProvider');
    expect(screen.queryByText('drawn')).toBeNull();
    vi.restoreAllMocks();
  });
});
