// The three dashboard charts, drawn with Chart.js from /api/dashboard-data.
//
// "Monatliche Entwicklung": income and expenses per month as bars, the running
// balance as a line. "Einnahmen vs Ausgaben": income against expenses for each
// of the last four weeks. "30-Tage Trend": the daily balance as a line with the
// day's income and expenses as bars. Where a chart cannot be drawn, a short
// message stands in its place (static/js/charts-common.js).
(function () {
  'use strict';

  const canvasIds = ['monthlyChart', 'incomeExpenseChart', 'trendChart'];
  // Made when the charts are drawn, not while the page loads: the first Intl
  // formatter of a page costs tens of milliseconds.
  let euro;
  let wholeEuro;
  let monthName;
  function makeFormatters() {
    euro ??= new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR' });
    // The value axis in whole euros ("7.000 €"): cents there only crowd a phone.
    wholeEuro ??= new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR', maximumFractionDigits: 0 });
    monthName ??= new Intl.DateTimeFormat('de-DE', { month: 'short', year: 'numeric', timeZone: 'UTC' });
  }
  const colors = {
    income: 'rgb(22, 163, 74)',
    incomeFill: 'rgba(22, 163, 74, 0.7)',
    expense: 'rgb(220, 38, 38)',
    expenseFill: 'rgba(220, 38, 38, 0.7)',
    balance: 'rgb(37, 99, 235)',
    balanceFill: 'rgba(37, 99, 235, 0.1)',
  };

  // "2025-03" → "März 2025" (de-DE short form).
  function monthLabel(month) {
    const [year, number] = month.split('-').map(Number);
    return monthName.format(new Date(Date.UTC(year, number - 1, 1)));
  }

  // The day as the server wrote it, without moving it into the browser's zone:
  // "2025-03-14T00:00:00+01:00" → "14.03.".
  function dayLabel(time) {
    const [, month, day] = time.slice(0, 10).split('-');
    return `${day}.${month}.`;
  }

  function bar(label, data, color, fill) {
    return { type: 'bar', label, data, backgroundColor: fill, borderColor: color, borderWidth: 1, order: 2 };
  }

  function line(label, data) {
    return {
      type: 'line', label, data, borderColor: colors.balance, backgroundColor: colors.balanceFill,
      fill: true, tension: 0.25, pointRadius: 2, order: 1,
    };
  }

  // Shared options: whole euros on the value axis, euros and cents in the
  // tooltips. `everyLabel`: the months and weeks keep every label (turned on
  // a narrow screen rather than skipped); the 30 days may skip some.
  function options(canvas, everyLabel) {
    return {
      responsive: true,
      maintainAspectRatio: false,
      interaction: { mode: 'index', intersect: false },
      animation: {
        duration: 400,
        // Marks the canvas once drawn, for whoever waits on the chart.
        onComplete() {
          canvas.dataset.drawn = 'true';
        },
      },
      scales: {
        x: { ticks: { autoSkip: !everyLabel, maxRotation: 90 } },
        y: { ticks: { precision: 0, callback: (value) => wholeEuro.format(value) } },
      },
      plugins: {
        legend: { position: 'bottom' },
        tooltip: {
          callbacks: {
            label: (item) => `${item.dataset.label}: ${item.raw === null ? '–' : euro.format(item.raw)}`,
          },
        },
      },
    };
  }

  function draw(id, labels, datasets, everyLabel = true) {
    const canvas = document.getElementById(id);
    if (!canvas) return;
    new Chart(canvas, { type: 'bar', data: { labels, datasets }, options: options(canvas, everyLabel) });
  }

  function drawAll(data) {
    makeFormatters();
    const months = data.monthly_stats || [];
    draw('monthlyChart', months.map((m) => monthLabel(m.month)), [
      bar('Einnahmen', months.map((m) => m.income), colors.income, colors.incomeFill),
      bar('Ausgaben', months.map((m) => m.expenses), colors.expense, colors.expenseFill),
      line('Saldo', months.map((m) => m.balance)),
    ]);

    const weeks = data.weekly_stats || [];
    draw('incomeExpenseChart', weeks.map((w) => w.week), [
      bar('Einnahmen', weeks.map((w) => w.income), colors.income, colors.incomeFill),
      bar('Ausgaben', weeks.map((w) => w.expenses), colors.expense, colors.expenseFill),
    ]);

    const days = data.transaction_trend || [];
    draw('trendChart', days.map((d) => dayLabel(d.date)), [
      line('Saldo', days.map((d) => d.balance)),
      bar('Einnahmen', days.map((d) => d.income), colors.income, colors.incomeFill),
      bar('Ausgaben', days.map((d) => d.expense), colors.expense, colors.expenseFill),
    ], false);
  }

  // The loading, fetching and messages are static/js/charts-common.js's; the
  // page names Chart.js's address on this script's tag.
  (window.talerwerkCharts ||= []).push({
    canvasIds,
    dataAddress: '/api/dashboard-data',
    libraryAddress: document.currentScript && document.currentScript.dataset.chartLibrary,
    draw: drawAll,
  });
})();
