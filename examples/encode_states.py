"""Encode the states of a planning task as graphs and train a small GNN on them.

Tyr (pytyr) parses a Blocksworld task and explores its states breadth first. `_tasklink`
adapts the task and turns each state into a planner-independent input; a Semantic colour
engine, built for the task, encodes a batch of them as homogeneous graphs (objects and atoms
as nodes, one-hot colours as features), and PyTorch Geometric takes the batch as it is to fit
a GNN that predicts how many actions from the initial state each state lies.
"""

import warnings
from pathlib import Path

import pypddl
import pyyggdrasil
import torch

# PyG's own use of the deprecated torch.jit, which says so at import.
warnings.filterwarnings("ignore", category=FutureWarning, module="torch.jit")
from pytyr.formalism import planning as formalism
from pytyr.planning import lifted
from torch_geometric.nn import GINConv, global_add_pool
from torch_geometric.utils import to_undirected

import vantrel._graphhub as g
import vantrel._tasklink as tl

TASK = Path(__file__).parent / "blocksworld"


def explore(task, max_states=200):
    """The states reached from the initial one, breadth first, with their depths."""
    context = pyyggdrasil.execution.ExecutionContext(1)
    repository = lifted.StateRepositoryFactory().create(task)
    evaluator = lifted.AxiomEvaluatorFactory().create(task, context)
    generator = lifted.SuccessorGeneratorFactory().create(task, context)
    frontier = [generator.get_initial_node(repository, evaluator)]
    seen, states, depths, depth = set(), [], [], 0
    while frontier and len(states) < max_states:
        layer = []
        for node in frontier:
            state = node.get_state()
            if state.get_index() in seen:
                continue
            seen.add(state.get_index())
            states.append(state)
            depths.append(depth)
            layer.extend(generator.get_successor_nodes(node, repository, evaluator))
        frontier, depth = layer, depth + 1
    return states[:max_states], depths[:max_states]


class Model(torch.nn.Module):
    def __init__(self, colours, width=32):
        super().__init__()
        mlp = lambda i: torch.nn.Sequential(torch.nn.Linear(i, width), torch.nn.ReLU(), torch.nn.Linear(width, width))
        self.convs = torch.nn.ModuleList([GINConv(mlp(colours)), GINConv(mlp(width))])
        self.head = torch.nn.Linear(width, 1)

    def forward(self, batch):
        x, edge_index = batch.x, to_undirected(batch.edge_index)  # edges are stored once
        for conv in self.convs:
            x = conv(x, edge_index).relu()
        return self.head(global_add_pool(x, batch.batch)).squeeze(-1)


def main():
    options = pypddl.formalism.ParserOptions()
    parser = formalism.Parser(str(TASK / "domain.pddl"), options)
    task = lifted.Task(parser.parse_task(str(TASK / "problem.pddl"), options))
    states, depths = explore(task)

    # Configurations go to _tasklink, and inputs and engines come back, as capsules: the two
    # modules share no Python types.
    adapter = tl._NativeSemanticPlanningTaskAdapter(task)
    config = g._semantic_color_config_capsule(g.SemanticColorEncoderConfig())
    engine = g._consume_semantic_color_engine_capsule(adapter._make_color_engine_capsule(config))
    inputs = g._consume_semantic_flat_inputs_capsule(adapter._make_inputs_capsule(states))

    encoding = engine.encode_batch(inputs)
    print(f"{encoding.num_graphs} states of {task.get_task().get_name()}: "
          f"{encoding.num_nodes} nodes, {encoding.num_edges} edges, features {encoding.node_feature_dims}")
    batch = encoding.as_pyg()  # a torch_geometric Batch; its tensors are shared, not copied
    target = torch.tensor(depths, dtype=torch.float32)

    torch.manual_seed(0)
    model = Model(batch.x.shape[1])
    optimiser = torch.optim.Adam(model.parameters(), lr=0.01)
    for epoch in range(1, 101):
        optimiser.zero_grad()
        loss = torch.nn.functional.mse_loss(model(batch), target)
        loss.backward()
        optimiser.step()
        if epoch in (1, 25, 50, 100):
            print(f"epoch {epoch:3d}: mean squared error {loss.item():.3f}")


if __name__ == "__main__":
    main()
