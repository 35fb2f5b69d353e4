// The two charts of the reports page, drawn with Chart.js from /api/reports
// for the year the page shows (data-year of #report-charts).
//
// Months: income and expenses per month as bars. Categories: the year's
// expenses by category as a doughnut. Where a chart cannot be drawn, a short
// message stands in its place (static/js/charts-common.js).
(function () {
  'use strict';

  const canvasIds = ['reportMonthsChart', 'reportCategoriesChart'];
  const euro = new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR' });
  // The value axis in whole euros ("7.000 €").
  const wholeEuro = new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR', maximumFractionDigits: 0 });
  const monthName = new Intl.DateTimeFormat('de-DE', { month: 'short', timeZone: 'UTC' });
  const palette = [
    '#2563eb', '#dc2626', '#16a34a', '#d97706', '#7c3aed', '#db2777',
    '#0891b2', '#65a30d', '#ea580c', '#4f46e5', '#0d9488', '#9ca3af',
  ];

  // "2026-03" → "März".
  function monthLabel(month) {
    const [year, number] = month.split('-').map(Number);
    return monthName.format(new Date(Date.UTC(year, number - 1, 1)));
  }

  // Marks the canvas once drawn, for whoever waits on the chart.
  function animation(canvas) {
    return {
      duration: 400,
      onComplete() {
        canvas.dataset.drawn = 'true';
      },
    };
  }

  function drawMonths(months) {
    const canvas = document.getElementById('reportMonthsChart');
    if (!canvas) return;
    new Chart(canvas, {
      type: 'bar',
      data: {
        labels: months.map((m) => monthLabel(m.month)),
        datasets: [
          { label: 'Einnahmen', data: months.map((m) => m.income), backgroundColor: 'rgba(22, 163, 74, 0.7)' },
          { label: 'Ausgaben', data: months.map((m) => m.expenses), backgroundColor: 'rgba(220, 38, 38, 0.7)' },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: animation(canvas),
        // Every month keeps its label, turned on a narrow screen rather than skipped.
        scales: {
          x: { ticks: { autoSkip: false, maxRotation: 90 } },
          y: { ticks: { precision: 0, callback: (value) => wholeEuro.format(value) } },
        },
        plugins: {
          legend: { position: 'bottom' },
          tooltip: { callbacks: { label: (item) => `${item.dataset.label}: ${euro.format(item.raw)}` } },
        },
      },
    });
  }

  function drawCategories(categories) {
    const canvas = document.getElementById('reportCategoriesChart');
    if (!canvas) return;
    if (categories.length === 0) {
      const message = document.createElement('p');
      message.className = 'chart-message flex h-full items-center justify-center text-sm text-gray-500';
      message.textContent = 'Keine Ausgaben in diesem Jahr.';
      canvas.replaceWith(message);
      return;
    }
    new Chart(canvas, {
      type: 'doughnut',
      data: {
        labels: categories.map((c) => c.name),
        datasets: [{
          data: categories.map((c) => c.total),
          backgroundColor: categories.map((_, i) => palette[i % palette.length]),
        }],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: animation(canvas),
        plugins: {
          legend: { position: 'bottom' },
          tooltip: { callbacks: { label: (item) => `${item.label}: ${euro.format(item.raw)}` } },
        },
      },
    });
  }

  // The loading, fetching and messages are static/js/charts-common.js's, as
  // on the dashboard; the page names Chart.js's address on this script's tag.
  const year = document.getElementById('report-charts')?.dataset.year ?? '';
  (window.talerwerkCharts ||= []).push({
    canvasIds,
    dataAddress: `/api/reports?year=${encodeURIComponent(year)}`,
    libraryAddress: document.currentScript && document.currentScript.dataset.chartLibrary,
    draw(data) {
      drawMonths(data.months || []);
      drawCategories(data.categories || []);
    },
  });
})();
