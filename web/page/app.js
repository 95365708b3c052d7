// Placeholder until the page arrives: shows whether the browser is logged in.
fetch('/api/me').then((r) => {
  document.getElementById('status').textContent = r.ok ? 'KolvenWeb: logged in' : 'KolvenWeb: not logged in';
});
