// What the chart scripts of the dashboard and the reports page share: loading
// Chart.js, fetching the page's data and putting a message in place of the
// charts where either fails.
//
// Every chart script's tag is async, so this one may run before or after a
// page's own: a page script leaves its charts in window.talerwerkCharts (an
// array until this script has run), and this script serves those waiting and,
// through push, those that come later.
(function () {
  'use strict';

  // Replaces every chart canvas by a message; textContent, never markup.
  function showMessage(canvasIds, text) {
    for (const id of canvasIds) {
      const canvas = document.getElementById(id);
      if (!canvas) continue;
      const message = document.createElement('p');
      message.className = 'chart-message flex h-full items-center justify-center text-sm text-gray-500';
      message.textContent = text;
      canvas.replaceWith(message);
    }
  }

  // Chart.js (about 200 KB of script) is loaded only once the page has been
  // parsed, so that it does not hold up the page; the data is fetched
  // meanwhile. A page that loaded Chart.js itself is served as it is.
  // Resolves with Chart or null.
  function chartLibrary(libraryAddress) {
    return new Promise((resolve) => {
      const settle = () => resolve(typeof Chart === 'undefined' ? null : Chart);
      if (typeof Chart !== 'undefined' || !libraryAddress) {
        settle();
        return;
      }
      const load = () => {
        const tag = document.createElement('script');
        tag.src = libraryAddress;
        tag.addEventListener('load', settle);
        tag.addEventListener('error', settle);
        document.head.appendChild(tag);
      };
      if (document.readyState === 'loading') {
        document.addEventListener('DOMContentLoaded', load);
      } else {
        load();
      }
    });
  }

  // charts: { canvasIds, dataAddress, libraryAddress, draw(data) }.
  async function start(charts) {
    // The data is fetched while Chart.js loads; without Chart.js it is not used.
    const answer = fetch(charts.dataAddress, {
      credentials: 'same-origin',
      headers: { Accept: 'application/json' },
    }).catch(() => null);
    if (!(await chartLibrary(charts.libraryAddress))) {
      showMessage(charts.canvasIds, 'Die Diagramme können gerade nicht angezeigt werden.');
      return;
    }
    // The dark look: axis texts and grid lines light on the dark cards.
    if (window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches) {
      Chart.defaults.color = '#d1d5db';
      Chart.defaults.borderColor = 'rgba(255, 255, 255, 0.15)';
    }
    const response = await answer;
    if (!response) {
      showMessage(charts.canvasIds, 'Die Diagrammdaten konnten nicht geladen werden.');
      return;
    }
    if (response.status === 401) {
      window.location.assign('/login?error=required');
      return;
    }
    if (!response.ok) {
      showMessage(charts.canvasIds, 'Die Diagrammdaten konnten nicht geladen werden.');
      return;
    }
    try {
      charts.draw(await response.json());
    } catch {
      showMessage(charts.canvasIds, 'Die Diagrammdaten konnten nicht geladen werden.');
    }
  }

  const waiting = Array.isArray(window.talerwerkCharts) ? window.talerwerkCharts : [];
  window.talerwerkCharts = { push: start };
  for (const charts of waiting) start(charts);
})();
