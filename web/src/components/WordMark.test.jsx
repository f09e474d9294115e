import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import WordMark from './WordMark.jsx';

describe('WordMark', () => {
  it.each([
    [46, 24, 33],
    [24, 13, 17],
  ])('mainSize %i draws a %i-sized Pro and a %i px mark', (mainSize, proSize, side) => {
    const { container } = render(<WordMark mainSize={mainSize} proSize={proSize} />);
    const svg = container.querySelector('svg');
    expect(svg.getAttribute('width')).toBe(String(side));
    expect(svg.getAttribute('height')).toBe(String(side));
    expect(svg.getAttribute('viewBox')).toBe('175 175 330 330');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    const spans = [...container.querySelectorAll('.wordmark > span')];
    expect(spans.map((s) => s.textContent)).toEqual(['T', 'a', 'm', 'r', 'Pro']);
    expect(spans[0].style.fontSize).toBe(`${mainSize}px`);
    expect(spans[4].style.fontSize).toBe(`${proSize}px`);
  });

  it('draws four strokes in the two gradients and the red dot', () => {
    const { container } = render(<WordMark />);
    const lines = [...container.querySelectorAll('line')].map((l) => [
      ['x1', 'y1', 'x2', 'y2'].map((a) => Number(l.getAttribute(a))),
      l.getAttribute('stroke'),
    ]);
    expect(lines).toEqual([
      [[212, 212, 296, 296], 'url(#tamri-logo-gblue)'],
      [[384, 384, 468, 468], 'url(#tamri-logo-gblue)'],
      [[468, 212, 384, 296], 'url(#tamri-logo-ggreen)'],
      [[296, 384, 212, 468], 'url(#tamri-logo-ggreen)'],
    ]);
    expect(container.querySelector('#tamri-logo-gblue')).not.toBeNull();
    expect(container.querySelector('#tamri-logo-ggreen')).not.toBeNull();
    const dot = container.querySelector('circle');
    expect([dot.getAttribute('cx'), dot.getAttribute('cy'), dot.getAttribute('r'), dot.getAttribute('fill')]).toEqual([
      '340',
      '340',
      '30',
      '#EA4335',
    ]);
  });
});
